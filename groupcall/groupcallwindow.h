#pragma once

// The window of a group call or live stream.
namespace GroupCallWindow {
// Creates the window once and shows it whenever a group call opens.
void install();
}
