// Recording a voice message from the input row: the send button in its microphone state starts
// a recording that stays on until it is sent or cancelled.

#include "chat/chatpane.h"

#include "chat/inputbox.h"
#include "core/clock.h"
#include "core/hub.h"
#include "services/voicerecorder.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

bool ChatPane::startRecording()
{
    if (currentKey.isEmpty() || VoiceRecorder::instance()->recording)
        return false;
    if (!VoiceRecorder::instance()->start())
        return false;
    recordLocked = false;
    Hub::instance()->typing(currentKey, true);
    showRecordingControls(true);
    return true;
}

void ChatPane::lockRecording()
{
    recordLocked = true;
    recHint->setText(QStringLiteral("Нажмите ➤, чтобы отправить"));
    updateSendButton();
}

void ChatPane::stopRecording(bool send)
{
    VoiceRecorder *recorder = VoiceRecorder::instance();
    if (!recorder->recording)
        return;
    const QString key = currentKey;
    Hub::instance()->typing(key, false);
    showRecordingControls(false);
    if (!send) {
        recorder->cancel();
        return;
    }
    QPointer<ChatPane> self(this);
    recorder->stop([self, key](const QString &path) {
        if (!self || path.isEmpty() || self->currentKey != key)
            return;
        self->uploadVoice(path);
    });
}

void ChatPane::showRecordingControls(bool on)
{
    input->setVisible(!on);
    attachButton->setVisible(!on);
    emojiButton->setVisible(!on);
    recCancel->setVisible(on);
    recLabel->setVisible(on);
    recHint->setVisible(on);
    if (on) {
        recLabel->setText(QStringLiteral("● 0:00,0"));
        recTimer->start();
    } else {
        recTimer->stop();
        recordLocked = false;
        input->setFocus(Qt::OtherFocusReason);
    }
    updateSendButton();
}
