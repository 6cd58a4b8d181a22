#!/usr/bin/env python3
"""Checks that the folders keep their layers: the plain C++ core includes no Qt header, and the
libraries below the application never include from app/.

Usage: check-layers.py [ROOT]      check the tree at ROOT (default: the repository)
       check-layers.py --self-test build small trees with each kind of fault and check they fail
"""
import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
QT_FREE = ["base", "media", "engine", "tools/effects"]
BELOW_APP = ["settings", "tasks", "widgets", "profiles", "tools", "windows"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
# <QString>, <QtCore/QString>, <QtWidgets>, <qglobal.h>, "QObject"
QT_HEADER = re.compile(r"^(Qt[A-Za-z]*(/.*)?|Q[A-Z]\w*|q[a-z]+\.h)$")


def sources(root, folder):
    top = os.path.join(root, folder)
    for base, _, files in os.walk(top):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(base, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for match in INCLUDE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        yield line, match.group(2)


def check(root):
    faults = []
    rel = lambda p: os.path.relpath(p, root)
    for folder in QT_FREE:
        for path in sources(root, folder):
            for line, name in includes(path):
                if QT_HEADER.match(name):
                    faults.append(f"{rel(path)}:{line}: includes the Qt header {name}; {folder}/ stays free of Qt")

    # Headers are included by bare name through the include paths, so a name that only app/ has
    # is an include from app/.
    app_names = {os.path.basename(p) for p in sources(root, "app")}
    for folder in BELOW_APP:
        own = {}
        for path in sources(root, folder):
            own.setdefault(os.path.basename(path), path)
        lower = {os.path.basename(p) for f in BELOW_APP + QT_FREE if f != folder for p in sources(root, f)}
        for path in sources(root, folder):
            for line, name in includes(path):
                base_name = os.path.basename(name)
                reaches_app = re.match(r"^(\.\./)*app/", name) is not None
                only_in_app = base_name in app_names and base_name not in own and base_name not in lower
                if reaches_app or only_in_app:
                    faults.append(f"{rel(path)}:{line}: includes {name} from app/; {folder}/ lies below the application")
        cmake = os.path.join(root, folder, "CMakeLists.txt")
        if os.path.exists(cmake):
            with open(cmake, encoding="utf-8") as f:
                for number, text in enumerate(f, 1):
                    code = text.split("#", 1)[0]
                    if re.search(r"(/app\b|\bcw_app\b)", code):
                        faults.append(f"{rel(cmake)}:{number}: {folder}/ reaches into app/: {code.strip()}")
    return faults


def self_test():
    cases = [
        ("a Qt header in engine/", {"engine/Task.cpp": '#include <QString>\n'}, True),
        ("a Qt module header in tools/effects/", {"tools/effects/Blur.cpp": "#include <QtGui/QImage>\n"}, True),
        ("a lower-case Qt header in base/", {"base/Log.cpp": "#include <qglobal.h>\n"}, True),
        ("a plain header in media/", {"media/Probe.cpp": '#include <queue>\n#include "QueueDispatcher.h"\n'}, False),
        ("an app/ header in profiles/", {"app/tasklist/TaskListModel.h": "", "profiles/Menu.cpp": '#include "TaskListModel.h"\n'}, True),
        ("an app/ path in windows/", {"windows/Info.cpp": '#include "../app/MainWindow.h"\n'}, True),
        ("app/ on the include path of tasks/", {"tasks/CMakeLists.txt": "target_include_directories(t PUBLIC ${PROJECT_SOURCE_DIR}/app)\n"}, True),
        ("a header of its own with an app/ name", {"app/Rules.h": "", "widgets/Rules.h": "", "widgets/A.cpp": '#include "Rules.h"\n'}, False),
        ("Qt in the windows", {"widgets/A.cpp": "#include <QWidget>\n", "app/B.cpp": '#include "Settings.h"\n'}, False),
    ]
    failed = 0
    for title, files, faulty in cases:
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            found = check(root)
        if bool(found) != faulty:
            failed += 1
            print(f"self-test failed: {title}: expected {'a fault' if faulty else 'none'}, got {found}")
    print(f"{len(cases) - failed} of {len(cases)} self-test cases passed")
    return 1 if failed else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)")
        return 1
    print("layers kept")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
