#pragma once

#include <QByteArray>
#include <QString>

namespace qafiles {

// Longest file name and longest question, in characters.
inline constexpr qsizetype MaxNameLength = 255;
inline constexpr qsizetype MaxQuestionLength = 255;

// The edit box's text as a name for the system: cut to 255 characters, in the locale's file-name
// encoding. An empty name fails with `emptyCode`; a NUL, which would name another file, with 123.
QByteArray fileNameBytes(const QString &text, int emptyCode);

// The question's bytes as text: UTF-8 where the bytes are valid UTF-8 (plain ASCII included),
// else Windows-1251. `cutByLimit` says the line was cut at the length limit, which may split a
// UTF-8 sequence; that broken tail is dropped.
QString decodeQuestion(const QByteArray &bytes, bool cutByLimit);

// The folder that holds `path` ("." for a bare name); trailing slashes are not a folder level.
QByteArray folderOf(const QByteArray &path);
bool isFolder(const QByteArray &path);

// The answer text as the bytes of an answer file's line, in Windows-1251.
QByteArray encodeAnswer(const QString &text);

} // namespace qafiles
