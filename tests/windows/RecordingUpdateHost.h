// An update host for tests: records every message box, link and started program, and answers
// the boxes as the test says.
#pragma once

#include <QList>
#include <QStringList>

#include <functional>

#include "UpdateHost.h"

class RecordingHost : public TUpdateHost {
public:
    struct Box {
        Kind kind;
        QString text;
        bool withCancel;
    };
    QList<Box> boxes;
    QStringList links;
    QStringList started;
    bool ended = false;
    bool startSucceeds = true;
    std::function<bool(const Box&)> answer;  // default: OK

    bool Ask(QWidget*, Kind kind, const QString& text, bool withCancel) override
    {
        boxes.append({kind, text, withCancel});
        return answer ? answer(boxes.last()) : true;
    }
    void OpenLink(const QString& address) override { links << address; }
    bool StartProgram(const QString& program) override
    {
        started << program;
        return startSucceeds;
    }
    void EndApplication() override { ended = true; }

    QStringList Texts() const
    {
        QStringList texts;
        for (const Box& b : boxes)
            texts << b.text;
        return texts;
    }
};
