#include "stories/storyviewer.h"

#include <QMessageBox>

namespace StoryViewer {

void open(QWidget *parent, const QList<story::Group> &groups, const QString &userId, bool preview)
{
    Q_UNUSED(preview)
    for (const story::Group &g : groups) {
        if (g.userId != userId)
            continue;
        const int n = int(g.items.size());
        QMessageBox::information(parent, g.name.isEmpty() ? QStringLiteral("Истории") : g.name,
                                 n == 0 ? QStringLiteral("Историй пока нет.")
                                        : QStringLiteral("Историй: %1. Просмотр откроется здесь.").arg(n));
        return;
    }
}

} // namespace StoryViewer
