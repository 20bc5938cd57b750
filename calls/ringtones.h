#pragma once

#include <QList>
#include <QString>

// The four call tones, synthesised on first use and kept as WAV files (16-bit mono, 22050 Hz) in
// the folder "tones" of the local application data folder.
namespace ringtones {

constexpr int sampleRate = 22050;

// Appends one segment: a sine (silence for frequency 0) with a 10 ms linear fade at each end.
void appendTone(QList<qint16> &samples, double frequency, double seconds, double amplitude);
// The samples of a tone: "ringback", "ring", "connect", and "end" for any other name.
QList<qint16> toneSamples(const QString &name);
// The WAV bytes of samples.
QByteArray wavBytes(const QList<qint16> &samples);
// The path of the tone's file, written when missing or not of the expected size; empty when it
// cannot be written.
QString toneFile(const QString &name);

} // namespace ringtones
