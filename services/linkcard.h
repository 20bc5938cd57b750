#pragma once

#include <QMetaType>
#include <QString>

// The preview of a web link drawn under a message. All four empty: nothing to show.
struct LinkCard
{
    QString siteName;
    QString title;
    QString description;
    QString imageUrl;

    bool isEmpty() const
    {
        return siteName.isEmpty() && title.isEmpty() && description.isEmpty() && imageUrl.isEmpty();
    }
};
Q_DECLARE_METATYPE(LinkCard)
