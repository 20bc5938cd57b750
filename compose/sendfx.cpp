#include "compose/sendfx.h"

// A first form: no catalogue and no particles until the effect layer lands.
namespace sendfx {

std::optional<Effect> find(const QString &)
{
    return std::nullopt;
}

void play(QWidget *, const QString &, const QPoint &)
{
}

void burst(QWidget *, const QString &, const QImage &, const QPoint &)
{
}

} // namespace sendfx
