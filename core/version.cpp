/*
 * Turns the VORN_PROGRAM_VERSION build macro into the QString that callers receive.
 */
#include "core/version.h"

QString programVersion()
{
    return QStringLiteral(VORN_PROGRAM_VERSION);
}
