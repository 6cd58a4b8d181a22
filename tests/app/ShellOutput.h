// Runs a command line (the ffmpeg and ffprobe tools that make fixtures and check outputs) and
// returns what it printed on standard output.
#pragma once

#include <QString>

#include <cstdio>
#include <string>

inline std::string Shell(const QString& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>/dev/null").toLocal8Bit().constData(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Duration of a media file in seconds, as ffprobe reads it.
inline double DurationOf(const QString& file)
{
    return std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'").c_str());
}
