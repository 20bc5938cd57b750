/*
 * Takes over image objects in a document's layout, sizing and drawing those whose name is in
 * m_pictures and passing others to the handler registered before it. Callers should set a picture
 * before inserting an image of that name.
 */
#include "chat/inlinepictures.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QTextDocument>
#include <QTextFormat>

InlinePictures::InlinePictures(QTextDocument *document) : QObject(document)
{
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    // Must be read before registering; afterwards the lookup would return this object, and the
    // fallback would call itself endlessly.
    m_fallback = layout->handlerForObject(QTextFormat::ImageObject);
    layout->registerHandler(QTextFormat::ImageObject, this);
}

void InlinePictures::set(const QString &name, const QImage &picture)
{
    // Replaces a picture already held under the name, but does not itself ask for a new layout or
    // repaint.
    m_pictures.insert(name, picture);
}

QSizeF InlinePictures::intrinsicSize(QTextDocument *document, int position, const QTextFormat &format)
{
    const QTextImageFormat image = format.toImageFormat();
    if (!image.hasProperty(QTextFormat::ImageWidth) || !image.hasProperty(QTextFormat::ImageHeight)
        || !m_pictures.contains(image.name()))
        return m_fallback ? m_fallback->intrinsicSize(document, position, format) : QSizeF();
    // As the standard handler sizes a picture of known width and height: whole pixels, scaled
    // by the logical resolution of the device the layout measures for.
    QSize size(qRound(image.width()), qRound(image.height()));
    // At 120 dpi a 20 x 20 picture takes up 25 x 25.
    if (const QPaintDevice *device = document->documentLayout()->paintDevice())
        size *= qreal(device->logicalDpiY()) / 96.0;
    return QSizeF(size);
}

void InlinePictures::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                                const QTextFormat &format)
{
    const auto it = m_pictures.constFind(format.toImageFormat().name());
    if (it == m_pictures.constEnd()) {
        if (m_fallback)
            m_fallback->drawObject(painter, rect, document, position, format);
        return;
    }
    painter->drawImage(rect, *it);
}
