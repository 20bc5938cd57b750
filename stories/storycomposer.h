#pragma once

#include "core/reply.h"
#include "stories/overlay.h"
#include "stories/storymedia.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>

class NetReply;
class QComboBox;
class QLabel;
class QIODevice;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class Switch;
class Timer;

// The story editor, laid over the whole window: a canvas with the current frame on the left, the
// strip of frames under it, a side panel of settings on the right. Each picked photo or video is
// one frame with its own layers, effect and whole-picture switch; caption, music, photo length,
// audience and saving belong to the whole story, which is published frame by frame under one
// batch id.
class StoryComposer : public QWidget
{
    Q_OBJECT
public:
    static QWidget *open(QWidget *from);
    static QWidget *openWith(QWidget *from, const QStringList &files);
    ~StoryComposer() override;

    struct Frame
    {
        QString path;
        bool isVideo = false;
        qint64 durationMs = 0;
        QImage image;
        QList<story::Layer> layers;
        story::Effect effect;
        bool fit = false;
        int serial = 0; // tells frames apart while they move in the list (publishing)
        QImage thumb;   // the picture scaled once for its strip tile
        QImage tile;    // the strip tile drawn once: rounded picture, frame line and close mark
    };

    void pickFiles();
    void addFiles(const QStringList &paths);
    Frame *currentFrame();
    int frameDuration(const Frame &frame) const;
    int totalDuration() const;
    void refreshSide();
    void addText();
    QRectF canvasRect() const;
    QRectF thumbRect(int index) const;
    QImage stripTile(const Frame &frame, const QSizeF &size) const;
    int layerAt(const QPointF &pos);
    void editText(int index);
    void commitText(bool keep);
    void styleEditor();
    void applySwatch(const QColor &colour);
    void pickMusic();
    void pickSticker();
    void pickAudience();
    void preview();
    void publish();
    void applyLimits(const Reply &reply);
    QRect sideGeometry() const;

    QPlainTextEdit *textEdit = nullptr;
    QPushButton *doneButton = nullptr;
    int editing = -1;
    QList<Frame> frames;
    int current = -1;
    QString batchId;
    int selected = -1;
    bool drawing = false;
    QColor color{0xFF, 0x3B, 0x30};
    bool dragging = false;
    QPointF pressPos;
    QPointF grabPos;
    qint64 clockOrigin = 0;
    Timer *tick = nullptr;
    int photoSeconds = 5;
    int photoSecondsMax = 15;
    int videoSecondsMax = 30;
    int captionMax = 200;
    int audience = 0;
    QSet<QString> audienceIds;
    bool allowDownload = true;
    QString musicId;
    QString musicTitle;
    QString musicArtist;
    QString musicUrl;
    int musicDurationMs = 0;
    int musicStartMs = 0;
    bool publishing = false;
    // The frame whose upload runs (its serial), 0 when none: removing frames from the strip
    // meanwhile must not make a success drop a frame that was never sent.
    int sendingSerial = 0;

    QWidget *side = nullptr;
    QLineEdit *caption = nullptr;
    QLabel *musicLabel = nullptr;
    QPushButton *musicButton = nullptr;
    QPushButton *musicRemove = nullptr;
    QSlider *musicSlider = nullptr;
    QLabel *musicRange = nullptr;
    QSlider *photoSlider = nullptr;
    QLabel *photoLabel = nullptr;
    QComboBox *audienceBox = nullptr;
    QPushButton *peopleButton = nullptr;
    Switch *allowSave = nullptr;
    QWidget *beatRow = nullptr;
    Switch *fitSwitch = nullptr;
    QComboBox *effectBox = nullptr;
    QSlider *strengthSlider = nullptr;
    Switch *beatSwitch = nullptr;
    QPushButton *drawButton = nullptr;
    QWidget *swatches = nullptr;
    QPushButton *publishButton = nullptr;
    QLabel *status = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit StoryComposer(QWidget *window);
    void buildSide();
    void probeVideo(int index);
    // One frame's clean copy, made on a worker thread: the copy's path, or the reason it failed.
    struct CleanCopy
    {
        int serial = 0;
        QString path;
        bool isVideo = false;
        QString copy;
        QString error;
    };
    // Cleans every frame that has no copy yet off the GUI thread, then runs then(); a frame that
    // cannot be cleaned stops the run instead, named in the status line. index as in uploadFrame.
    void prepareCopies(int index, std::function<void()> then);
    void copiesPrepared(int index, const QList<CleanCopy> &made, const std::function<void()> &then);
    void uploadFrame(int index, int total, int offset, bool retried);
    void uploadFinished(int index, int total, int offset, int length, int status, const QByteArray &body, bool retried);
    void finishPublishing();
    qint64 elapsed() const;

    int nextSerial = 0;
    // The current frame's picture scaled to the canvas, remade when the frame, size or fit change.
    QImage canvasImage;
    int canvasSerial = -1;
    QSizeF canvasSize;
    bool canvasFit = false;
    const QImage &canvasPicture(const Frame &frame, const QRectF &area);
    // Clean copies made for upload (frame serial -> file), removed when no longer needed.
    QHash<int, QString> uploadCopies;
    // Set when the composer closes (also with its account): a copy under way stops.
    story::CopyCancel copyCancel = story::copyCancel();
    // The upload in flight and the copy it streams: closing the composer cancels it.
    QPointer<NetReply> upload;
    QPointer<QIODevice> uploadBody;
    // The picked files this composer made playable, given back when it closes.
    QStringList trusted;
};

// "m:ss".
QString durationText(int ms);
// The style sheet of the composer's side panel and its pop-up sheets, from the theme.
QString sideStyle();
