#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextEdit>

class InlinePictures;

// The message input of the chat pane: plain text in which every emoji, standard or custom, is an
// inline picture. It grows with its content up to eight lines, sends on Enter (or Ctrl+Enter, by
// the "enterSends" setting), hands pasted or dropped pictures and files on as paths, and turns
// its document into message markup and back (markup / setMarkup are inverse).
class InputBox : public QTextEdit
{
    Q_OBJECT
public:
    explicit InputBox(QWidget *parent = nullptr);
    ~InputBox() override;

    // A standard emoji at the cursor, as a picture (plain text when the set has no picture).
    void insertEmoji(const QString &emoji);
    // A custom emoji at the cursor; a transparent square until its picture has loaded.
    void insertCustomEmoji(const QString &id, const QString &url);
    // The document as message markup, not trimmed.
    QString markup() const;
    // Replaces the whole document by the markup's content.
    void setMarkup(const QString &markup);
    // No text but white space and no picture.
    bool isBlank() const;

    QSize sizeHint() const override;

    // The colour the box stands on (the plate's): the text area paints it itself, so a keystroke
    // repaints the text alone, not the plate and the message list beneath it. A colour that is
    // not opaque leaves the box see-through.
    void setBackdrop(const QColor &colour);
    // Counts the changes of the document: equal counts, equal text.
    quint64 changes() const { return changeCount; }

    // The picture name of a standard emoji: "uemoji:" and the hex of its UTF-8 bytes.
    static QString unicodeEmojiName(const QString &emoji);

    // Custom emoji id -> picture URL of everything inserted since the box was made; only grows.
    QHash<QString, QString> customEmoji;

Q_SIGNALS:
    void submit();
    void cancel();
    // Local files to attach (a pasted picture has been given a private temporary file).
    void pasteFiles(const QStringList &paths);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void convertEmoji();
    void fitHeight();
    bool surelyOverflows(qsizetype blocks, qsizetype characters) const;
    void refreshCustomEmoji(const QString &url);
    void insertPlain(const QString &text);
    void noteChange(int position, int removed, int added);
    void keepCursorBlockShaped();
    void registerPicture(const QString &name, const QImage &picture);
    void noteLines(int position, int added);
    void layoutUpdated(const QRectF &rect);

    struct EmojiAt
    {
        int position = 0;
        QString emoji;
    };

    bool converting = false;
    // The part of the document changed since the last conversion: only that is scanned for
    // emoji (a keystroke in a long draft must not walk the whole text). -1: nothing.
    int dirtyFrom = -1;
    int dirtyTo = -1;
    // The export of the document as it stands: every handler of a change asks for it, so it is
    // built once per change. Dropped on every change of the document.
    mutable QString markupCache;
    mutable bool markupCached = false;
    // The paragraph being typed in keeps its shaped text between layouts (see keepCursorBlockShaped).
    int shapedBlock = -1;
    InlinePictures *pictures = nullptr;
    QColor backdrop;
    quint64 changeCount = 0;
    // A keystroke lays out its whole paragraph again, but only the lines from the one where the
    // text changed (or the first whose break moved) on can look different: the repaint the
    // layout asks for is cut to those. The paragraph's lines as they were before the change:
    struct LineSpan
    {
        int start = 0;
        int length = 0;
    };
    struct Edit
    {
        int block = -1;      // the paragraph changed, -1: none or more than one
        int at = 0;          // where in it the change begins
        QList<LineSpan> lines;
    } edit;
    int knownBlocks = 1;
    // Set while a text that surely needs the scroll bar goes in (the bar is up from the start).
    bool overflowing = false;
    QObject *textControl = nullptr;
};
