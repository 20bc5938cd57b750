#pragma once

// The service's sticker packs and packs of custom emoji, as every widget of the emoji panel,
// suggestion strip, chat greeting and pack window reads them. Each widget asks for the list
// itself (packListPath); the service answers one list per kind, so the kind comes from the
// request, not from the pack's JSON.

#include <QJsonObject>
#include <QList>
#include <QString>

struct Sticker
{
    QString id;
    QString imageUrl; // a service path ("/media/…") or an address
    QString emoji;    // the ordinary emoji it stands for
};

struct StickerPack
{
    QString id;
    QString name;
    QString author;   // empty for none
    QString coverUrl; // empty for none
    bool emoji = false; // custom emoji (true) or stickers
    bool vipOnly = false;
    bool locked = false; // not usable now: VIP needed or not bought
    int price = 0;       // coins; 0 for a free pack
    bool owned = false;
    bool inPanel = false;
    QList<Sticker> stickers;
};

// Reads one pack object; whatever is missing or of another type takes its default (inPanel
// defaults to true when the key is absent). Never fails.
StickerPack parseStickerPack(const QJsonObject &pack, bool emoji);
// Every pack object of a list reply's payload (Reply::data), in order; a payload that is not an
// array reads as no packs.
QList<StickerPack> parseStickerPacks(const QJsonValue &payload, bool emoji);
// "/stickers?emoji=true" or "/stickers?emoji=false".
QString packListPath(bool emoji);
// "/stickers/packs/<id>/add" with the id percent-encoded; empty for an id that may not enter a
// path (the caller then sends nothing).
QString packMembershipPath(const QString &packId);
// The count and the Russian noun form that follows it: pluralCount(21, "стикер", "стикера",
// "стикеров") is "21 стикер".
QString pluralCount(int n, const char *one, const char *few, const char *many);
