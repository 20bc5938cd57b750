/*
 * The entry points behind the tool's subcommands: main calls one per run, and false makes it print
 * error and exit with 1.
 */
#pragma once

#include <QString>

/* The error pointer must not be null; a failure after opening leaves both outputs truncated. */
bool generateEmojiImages(const QString &testFile, const QString &idxPath, const QString &binPath, QString *error);
bool generateKeywords(const QString &testFile, const QString &ruXml, const QString &enXml, const QString &out,
                      QString *error);
bool generateCatalogue(const QString &testFile, const QString &out, QString *error);
bool generateDoodles(const QString &iconsDir, const QString &out, QString *error);
/* iconSizes may be empty; main rejects zero, which also catches non-numeric arguments. */
bool generateArt(const QString &outDir, const QList<int> &iconSizes, QString *error);
