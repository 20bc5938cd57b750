#include "stories/storycomposer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace StoryComposer {

void open(QWidget *parent)
{
    const QStringList files = QFileDialog::getOpenFileNames(parent, QStringLiteral("Фото или видео для истории"), QString(),
                                                            QStringLiteral("Фото и видео (*.png *.jpg *.jpeg *.webp *.gif *.mp4 *.mov *.webm)"));
    if (!files.isEmpty())
        openWith(parent, files);
}

void openWith(QWidget *parent, const QStringList &files)
{
    QStringList names;
    for (const QString &f : files)
        if (QFileInfo::exists(f))
            names << QFileInfo(f).fileName();
    QMessageBox::information(parent, QStringLiteral("Новая история"),
                             names.isEmpty() ? QStringLiteral("Файлы не найдены.")
                                             : QStringLiteral("Выбрано: %1").arg(names.join(QStringLiteral(", "))));
}

} // namespace StoryComposer
