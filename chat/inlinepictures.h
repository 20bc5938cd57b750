#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTextObjectInterface>

class QTextDocument;

// Lays out and draws the input's inline pictures (emoji) from pictures held by name, at the size
// their format gives. The document's own image handler looks each picture up again by URL and
// turns it into a pixmap every time a paragraph is laid out or painted, which on every keystroke
// in a draft with emoji costs more than the text. Pictures it does not hold go to that handler.
class InlinePictures : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    // Installs itself as the image handler of the document's layout (and is owned by the document).
    explicit InlinePictures(QTextDocument *document);

    void set(const QString &name, const QImage &picture);
    bool contains(const QString &name) const { return m_pictures.contains(name); }

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

private:
    QTextObjectInterface *m_fallback = nullptr;
    QHash<QString, QImage> m_pictures;
};
