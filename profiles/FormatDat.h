// Reading the built-in profile file format.dat: a fixed sequence of one-line XML-like elements per
// profile, ended by a "</Product>" line. Pure text work, tested with tables.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

#include "TFormat.h"

// Splits a file into lines; CR LF, LF and CR each end a line.
QStringList SplitFileLines(const QString& text);

// Parses the profiles of format.dat into out (file order). On a malformed file returns false and
// sets error to a message naming the line (counted from 1, as editors show it); out is then empty.
bool ParseFormatDat(const QString& text, std::vector<TFormat>& out, QString& error);

// Stable sort by categoryid, then renumbers the groups 1, 2, 3 ... without gaps (the first group
// keeps its number).
void SortAndRenumberGroups(std::vector<TFormat>& formats);
