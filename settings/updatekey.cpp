// Kept alone in its file: the key is a build setting (VORN_UPDATE_PUBLIC_KEY, the hex text of an
// Ed25519 public key), and tests link a key of their own in place of this unit.
#include "settings/updatepackage.h"

#ifndef VORN_UPDATE_PUBLIC_KEY
#define VORN_UPDATE_PUBLIC_KEY ""
#endif

QByteArray update::publicKey()
{
    return QByteArray::fromHex(QByteArrayLiteral(VORN_UPDATE_PUBLIC_KEY));
}
