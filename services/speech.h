#pragma once

// Reading messages aloud and transcribing voice messages, both done by the service: it
// synthesises speech for a message as an M4A file, which plays here, and turns a voice message
// into text, kept per voice URL. Transcripts that already exist are looked up in batches.
// Views read the members directly and repaint on `changed` and `progress`.

#include "core/clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class MediaPlayer;
class QTemporaryFile;

class Speech : public QObject
{
    Q_OBJECT
public:
    static Speech *instance();
    ~Speech() override;

    static constexpr int flushMs = 60;
    static constexpr int failureShownMs = 4000;

    // Reads the message aloud, or stops it when it is the one being read.
    void speak(const QString &chatId, const QString &messageId, const QString &sentAt);
    void stop();
    void togglePause();
    void seek(double fraction);
    bool isPlaying() const;
    qint64 position() const;
    qint64 duration() const;
    // Transcribes the voice message, or shows or hides its known transcript.
    void tap(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &voiceUrl);
    // Queues a batched lookup of an existing transcript.
    void requestTranscript(const QString &chatId, const QString &voiceUrl);

    QHash<QString, QString> transcripts;
    QHash<QString, QString> failures;
    QSet<QString> asked;
    QSet<QString> pending;
    QSet<QString> hidden;
    QHash<QString, QStringList> queues;
    Timer flushTimer;
    QString current;
    bool loading = false;
    MediaPlayer *player = nullptr;
    QTemporaryFile *file = nullptr;

Q_SIGNALS:
    void changed();
    void progress();
    void problem(const QString &text);

private:
    Speech();
    void flush();
    void play(const QByteArray &audio);
};
