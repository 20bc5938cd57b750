#pragma once

#include <QStringList>

class QWidget;

// Makes a story from pictures and videos.
namespace StoryComposer {
// Asks for the files first.
void open(QWidget *parent);
void openWith(QWidget *parent, const QStringList &files);
}
