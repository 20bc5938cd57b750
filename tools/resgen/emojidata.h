#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One line of the Unicode emoji test file that we keep.
struct EmojiEntry {
    QString text;       // the emoji as written in the file (fully qualified)
    QString key;        // code points in upper-case hex, at least four digits, "-" joined, no FE0F
    QString group;      // e.g. "Smileys & Emotion"
    QString subgroup;   // e.g. "face-smiling"
    QString name;       // the English short name of the file's comment
    bool skinTone = false; // carries a skin-tone modifier (hidden from the catalogue)
};

// Reads the fully-qualified and component lines of emoji-test.txt in file order.
QList<EmojiEntry> readEmojiTest(const QString &path, QString *error);
QString keyOf(const QString &text);
