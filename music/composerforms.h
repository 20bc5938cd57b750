#pragma once

// The composer application a listener sends, and the profile form of a composer (about text,
// links, the download rule, photo and stage name).

#include <functional>

class QWidget;

namespace musicui {

// onDone runs once the application was accepted for review.
void applyComposer(QWidget *parent, std::function<void()> onDone);
// onDone runs after a successful save.
void editProfile(QWidget *parent, std::function<void()> onDone);

} // namespace musicui
