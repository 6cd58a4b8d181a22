// An update host that answers nothing, for tests that only look at the update window.
#pragma once

#include "UpdateHost.h"

class QuietUpdateHost : public TUpdateHost {
public:
    bool Ask(QWidget*, Kind, const QString&, bool) override { return false; }
    void OpenLink(const QString&) override {}
    bool StartProgram(const QString&) override { return false; }
    void EndApplication() override {}
};
