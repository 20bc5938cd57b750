#pragma once

// Identifiers that end up inside REST paths often come from message markup that other users
// wrote ("![poll](…)"). Inserted raw, "../../chats/X/leave?" would make our client call another
// route with the user's token. Every identifier goes through pathSegment first.

#include <QString>

// Letters, digits, "-", "_" and "." only, 1 to 128 characters, and not "." or "..".
bool isPlainId(const QString &id);
// The identifier percent-encoded as one path segment; empty when it is not plain (the caller
// then sends nothing).
QString pathSegment(const QString &id);
