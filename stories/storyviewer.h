#pragma once

#include "stories/feed.h"

class QWidget;

// Plays stories full-window, starting with one author's group.
namespace StoryViewer {
void open(QWidget *parent, const QList<story::Group> &groups, const QString &userId, bool preview);
}
