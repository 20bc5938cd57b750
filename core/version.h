#pragma once

#include <QString>

// The program's own version ("1.0.12"): the one text that start-up gives the application, the
// updater compares offers with, the settings and about pages show, the feedback and the
// User-Agent send, and that `VornArdis --version` prints for the install script. It comes from
// the CMake project version, compiled into version.cpp alone.
QString programVersion();
