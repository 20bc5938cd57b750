#pragma once

// State of the stand-in's read-aloud and transcription routes, for tests:
//
//     dev::Speech &speech = dev::Speech::of(server);
//     speech.audioFile = fixturePath;        // what read-aloud answers (M4A)
//     speech.transcripts.insert(url, "…");   // known transcripts by voice URL

#include "devserver/devserver.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace dev {

struct Speech
{
    static Speech &of(Server &server);

    QString audioFile;                      // set: read-aloud answers this file
    QString failSpeak;                      // set: read-aloud fails with this error text
    int failStatus = 500;
    QHash<QString, QByteArray> synthesised; // message id -> M4A made earlier
    QHash<QString, QString> transcripts;    // voice URL -> text
    int speakRequests = 0;
    int transcribeRequests = 0;
    int lookupRequests = 0;
};

} // namespace dev
