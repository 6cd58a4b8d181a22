#!/usr/bin/env python3
"""Checks that the folders keep their layers: every include and every link points down the
direction table, and the plain C++ core includes no Qt header.

Usage: check-layers.py [ROOT]      check the tree at ROOT (default: the repository)
       check-layers.py --self-test run the check on small trees with each kind of fault and a clean one
"""
import os
import re
import subprocess
import sys
import tempfile

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")

# The Qt-free core, bottom up: tools/effects -> engine -> media -> base.
CORE = ["tools/effects", "engine", "media", "base"]
# Each folder with the folders it may include from and link. Arrows only point down:
# app -> windows -> profiles and tools (peers) -> widgets -> tasks -> settings, all above the core.
MAY_USE = {
    "base": [],
    "media": ["base"],  # media/player/ included: the player is part of the media layer
    "engine": ["media", "base"],
    "tools/effects": ["engine", "media", "base"],
    "settings": [],
    "tasks": ["settings"] + CORE,
    "widgets": ["tasks", "settings"] + CORE,
    "profiles": ["widgets", "tasks", "settings"] + CORE,
    "tools": ["widgets", "tasks", "settings"] + CORE,
    "windows": ["profiles", "tools", "widgets", "tasks", "settings"] + CORE,
    "app": ["windows", "profiles", "tools", "widgets", "tasks", "settings"] + CORE,
    "cli": CORE,
    "uninstall": [],
}
WHY = {
    "base": "base/ is the bottom layer",
    "settings": "settings/ needs only QtCore",
    "cli": "cli/ is a front end to the Qt-free core",
    "uninstall": "uninstall/ shares no code with the rest",
}
QT_FREE = CORE + ["cli"]
# Longest first, so tools/effects/ wins over tools/.
FOLDERS = sorted(MAY_USE, key=len, reverse=True)

# Blanks only, not line breaks, before the hash: a line break would put the match on an earlier line.
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.MULTILINE)
# <QString>, <QtCore/QString>, <QtWidgets>, <qglobal.h>, "QObject"
QT_HEADER = re.compile(r"^(Qt[A-Za-z]*(/.*)?|Q[A-Z]\w*|q[a-z]+\.h)$")
TARGET = re.compile(r"\badd_(?:library|executable)\s*\(\s*([\w.+-]+)")


def folder_of(rel):
    for folder in FOLDERS:
        if rel == folder or rel.startswith(folder + "/"):
            return folder
    return None


def rule(folder):
    if folder in WHY:
        return WHY[folder]
    return f"{folder}/ may include and link only " + ", ".join(f + "/" for f in MAY_USE[folder])


class Tree:
    """The checked folders' files, by path relative to the root."""

    def __init__(self, root):
        self.root = root
        self.files = []
        for top in sorted({f.split("/")[0] for f in FOLDERS}):
            for base, dirs, names in os.walk(os.path.join(root, top)):
                dirs.sort()
                for name in sorted(names):
                    rel = os.path.relpath(os.path.join(base, name), root).replace(os.sep, "/")
                    self.files.append(rel)
        self.known = set(self.files)
        self.by_name = {}
        for rel in self.files:
            self.by_name.setdefault(os.path.basename(rel), []).append(rel)

    def sources(self):
        return [f for f in self.files if f.endswith(SOURCE_SUFFIXES) and folder_of(f)]

    def cmake_files(self):
        return [f for f in self.files if os.path.basename(f) == "CMakeLists.txt" and folder_of(f)]

    def read(self, rel):
        with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as f:
            return f.read()

    def resolve(self, including, name, quoted):
        """The files an include can reach, as the compiler searches: a quoted name beside the
        including file first, then every include directory. Headers are included by bare name, so
        an include directory is any folder of the tree; of several matches the including folder's
        own comes first, as its own include directories do."""
        here = os.path.dirname(including)
        if quoted:
            beside = os.path.normpath(os.path.join(here, name)).replace(os.sep, "/")
            # A path that names a folder reaches that folder even where the file is not there yet.
            if beside in self.known or ("/" in name and folder_of(beside)):
                return [beside]
        wanted = os.path.normpath(name).replace(os.sep, "/")
        if wanted.startswith("../"):
            return []
        found = [f for f in self.by_name.get(os.path.basename(wanted), []) if f == wanted or f.endswith("/" + wanted)]
        if not found and "/" in wanted and folder_of(wanted):
            return [wanted]
        own = [f for f in found if folder_of(f) == folder_of(including)]
        return own or found


def include_faults(tree):
    faults = []
    for path in tree.sources():
        folder = folder_of(path)
        text = tree.read(path)
        for match in INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            name = match.group(2)
            reached = tree.resolve(path, name, match.group(1) == '"')
            if not reached:
                if folder in QT_FREE and QT_HEADER.match(name):
                    faults.append(f"{path}:{line}: includes the Qt header {name}; {folder}/ stays free of Qt")
                continue
            targets = sorted({folder_of(f) for f in reached})
            wrong = [t for t in targets if t != folder and t not in MAY_USE[folder]]
            if not wrong:
                continue
            if len(targets) > 1:
                holders = " and ".join(t + "/" for t in targets)
                faults.append(f"{path}:{line}: includes {name}, which {holders} both hold, so the include path "
                              f"decides; {rule(folder)}")
            else:
                faults.append(f"{path}:{line}: includes {name} from {wrong[0]}/; {rule(folder)}")
    return faults


def cmake_faults(tree):
    """Links and include directories that reach a folder the table forbids."""
    owner = {}
    for cmake in tree.cmake_files():
        for match in TARGET.finditer(tree.read(cmake)):
            owner[match.group(1)] = folder_of(cmake)
    faults = []
    for cmake in tree.cmake_files():
        folder = folder_of(cmake)
        here = os.path.join(tree.root, os.path.dirname(cmake))
        for number, text in enumerate(tree.read(cmake).splitlines(), 1):
            code = text.split("#", 1)[0]
            code = re.sub(r"\$\{(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}", lambda _: tree.root, code)
            code = code.replace("${CMAKE_CURRENT_SOURCE_DIR}", here)
            for token in re.split(r'[\s()"]+', code):
                if not token:
                    continue
                if folder in QT_FREE and re.match(r"^Qt\d*::", token):
                    faults.append(f"{cmake}:{number}: links {token}; {folder}/ stays free of Qt")
                    continue
                reached = owner.get(token)
                if reached is None and "/" in token and "$" not in token:
                    rel = os.path.relpath(os.path.normpath(os.path.join(here, token)), tree.root)
                    reached = folder_of(rel.replace(os.sep, "/")) if not rel.startswith("..") else None
                if reached and reached != folder and reached not in MAY_USE[folder]:
                    faults.append(f"{cmake}:{number}: reaches into {reached}/ with {token}; {rule(folder)}")
    return faults


def check(root):
    tree = Tree(root)
    return include_faults(tree) + cmake_faults(tree)


# Each case: a tree, and where the fault must be named (file:line and the folder it reaches), or
# None for a tree that passes.
CLEAN_TREE = {
    "base/Bitmap.h": "#include <cstdint>\n",
    "base/MediaSymbols.inc": "",
    "base/LibraryLoader.cpp": '#include "Bitmap.h"\n#include "MediaSymbols.inc"\n',
    "media/AVProbe.h": '#include "Bitmap.h"\n',
    "media/player/Player.h": '#include "AVProbe.h"\n#include <SDL.h>\n#include <libavcodec/avcodec.h>\n',
    "engine/Converter.h": '#include "AVProbe.h"\n#include "Bitmap.h"\n',
    "tools/effects/EffectsHook.h": '#include "Converter.h"\n',
    "settings/IniFile.h": "#include <QString>\n",
    "tasks/TaskKinds.h": '#include "IniFile.h"\n#include "Converter.h"\n#include <QtGlobal>\n',
    "widgets/VideoSurfaceWidget.h": '#include "Player.h"\n#include "TaskKinds.h"\n#include <QWidget>\n',
    "profiles/ProfileMenu.h": '#include "VideoSurfaceWidget.h"\n#include "IniFile.h"\n',
    "tools/ClipDialog.h": '#include "effects/EffectsHook.h"\n#include "VideoSurfaceWidget.h"\n',
    "windows/InfoWindow.h": '#include "ProfileMenu.h"\n#include "ClipDialog.h"\n#include "AVProbe.h"\n',
    "app/MainWindow.h": '#include "InfoWindow.h"\n#include "ProfileMenu.h"\n#include "../engine/Converter.h"\n',
    "app/Rules.h": "",
    "widgets/Rules.h": "",
    "widgets/Picture.cpp": '#include "Rules.h"\n',
    "cli/main.cpp": '#include "Converter.h"\n#include "EffectsHook.h"\n',
    "uninstall/UninstallWindow.h": "#include <QDialog>\n",
    "media/CMakeLists.txt": "add_library(cw_media STATIC AVProbe.cpp)\n"
                            "target_link_libraries(cw_media PUBLIC cw_base)\n"
                            "add_library(cw_player STATIC player/Player.cpp)\n"
                            "target_include_directories(cw_player PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/player)\n",
    "base/CMakeLists.txt": "add_library(cw_base STATIC LibraryLoader.cpp)\n",
    "engine/CMakeLists.txt": "add_library(cw_engine STATIC Converter.cpp)\ntarget_link_libraries(cw_engine PUBLIC cw_media)\n",
    "app/CMakeLists.txt": "add_library(cw_app STATIC M.cpp)  # not uninstall\n"
                          "target_link_libraries(cw_app PUBLIC cw_engine cw_player Qt6::Widgets)\n",
    "uninstall/CMakeLists.txt": "add_executable(uninstall main.cpp)\n",
}

SELF_TEST_CASES = [
    ("a clean tree with every allowed direction", CLEAN_TREE, None),
    ("a Qt header in engine/", {"engine/Task.cpp": "#include <QString>\n"}, ("engine/Task.cpp:1", "Qt")),
    ("a Qt module header in tools/effects/", {"tools/effects/Blur.cpp": "#include <QtGui/QImage>\n"},
     ("tools/effects/Blur.cpp:1", "Qt")),
    ("a lower-case Qt header in base/", {"base/Log.cpp": "#include <qglobal.h>\n"}, ("base/Log.cpp:1", "Qt")),
    ("a Qt header in cli/", {"cli/main.cpp": "#include <cstdio>\n#include <QCoreApplication>\n"},
     ("cli/main.cpp:2", "Qt")),
    ("a plain header in media/", {"media/Probe.cpp": '#include <queue>\n#include "QueueDispatcher.h"\n'}, None),
    ("media/ includes from engine/",
     {"engine/Converter.h": "", "media/Probe.cpp": '#include <vector>\n#include "Converter.h"\n'},
     ("media/Probe.cpp:2", "engine/")),
    ("media/player/ includes from engine/",
     {"engine/Task.h": "", "media/player/Demuxer.cpp": '#include "Task.h"\n'}, ("media/player/Demuxer.cpp:1", "engine/")),
    ("base/ includes from media/",
     {"media/AVProbe.h": "", "base/Log.cpp": '// log\n\n#include "AVProbe.h"\n'}, ("base/Log.cpp:3", "media/")),
    ("base/ includes from widgets/",
     {"widgets/Picture.h": "", "base/Bitmap.h": '#include "Picture.h"\n'}, ("base/Bitmap.h:1", "widgets/")),
    ("base/ includes from tools/effects/ by path",
     {"base/Bitmap.cpp": '#include "../tools/effects/EffectChain.h"\n'}, ("base/Bitmap.cpp:1", "tools/effects/")),
    ("engine/ includes from tools/effects/",
     {"tools/effects/EffectsHook.h": "", "engine/VideoHook.cpp": '#include "EffectsHook.h"\n'},
     ("engine/VideoHook.cpp:1", "tools/effects/")),
    ("tools/effects/ includes a dialog of tools/",
     {"tools/ClipRules.h": "", "tools/effects/OldFilm.cpp": '#include "ClipRules.h"\n'},
     ("tools/effects/OldFilm.cpp:1", "tools/")),
    ("an app/ header in profiles/",
     {"app/tasklist/TaskListModel.h": "", "profiles/Menu.cpp": '#include "TaskListModel.h"\n'},
     ("profiles/Menu.cpp:1", "app/")),
    ("tools/ includes from app/",
     {"app/conversion/JobBuilder.h": "", "tools/ClipDialog.cpp": '#include "JobBuilder.h"\n'},
     ("tools/ClipDialog.cpp:1", "app/")),
    ("an app/ path in windows/", {"windows/Info.cpp": '#include "../app/MainWindow.h"\n'}, ("windows/Info.cpp:1", "app/")),
    ("profiles/ includes its peer tools/",
     {"tools/CropDialog.h": "", "profiles/ProfileBar.cpp": '#include "CropDialog.h"\n'},
     ("profiles/ProfileBar.cpp:1", "tools/")),
    ("widgets/ includes from windows/",
     {"windows/InfoFields.h": "", "widgets/PreviewBox.cpp": '#include "InfoFields.h"\n'},
     ("widgets/PreviewBox.cpp:1", "windows/")),
    ("settings/ includes from base/",
     {"base/FileNames.h": "", "settings/IniFile.cpp": '#include "FileNames.h"\n'}, ("settings/IniFile.cpp:1", "base/")),
    ("cli/ includes from widgets/",
     {"widgets/Picture.h": "", "cli/main.cpp": '#include "Picture.h"\n'}, ("cli/main.cpp:1", "widgets/")),
    ("uninstall/ includes from base/",
     {"base/FileNames.h": "", "uninstall/SafeRemover.cpp": '#include "FileNames.h"\n'},
     ("uninstall/SafeRemover.cpp:1", "base/")),
    ("app/ includes from uninstall/",
     {"uninstall/UninstallList.h": "", "app/main.cpp": '#include "UninstallList.h"\n'}, ("app/main.cpp:1", "uninstall/")),
    ("a header name two folders hold, one of them forbidden",
     {"base/Shared.h": "", "engine/Shared.h": "", "media/Probe.cpp": '#include "Shared.h"\n'},
     ("media/Probe.cpp:1", "engine/")),
    ("a header of its own with an app/ name",
     {"app/Rules.h": "", "widgets/Rules.h": "", "widgets/A.cpp": '#include "Rules.h"\n'}, None),
    ("a header of its own folder, not beside the file, with an app/ name",
     {"app/Rules.h": "", "widgets/Rules.h": "", "widgets/band/A.cpp": '#include "Rules.h"\n'}, None),
    ("Qt in the windows", {"widgets/A.cpp": "#include <QWidget>\n", "app/B.cpp": '#include "Settings.h"\n'}, None),
    ("app/ on the include path of tasks/",
     {"tasks/CMakeLists.txt": "target_include_directories(t PUBLIC ${PROJECT_SOURCE_DIR}/app)\n"},
     ("tasks/CMakeLists.txt:1", "app/")),
    ("media/ links the engine",
     {"engine/CMakeLists.txt": "add_library(cw_engine STATIC A.cpp)\n",
      "media/CMakeLists.txt": "add_library(cw_media STATIC P.cpp)\ntarget_link_libraries(cw_media PUBLIC cw_engine)\n"},
     ("media/CMakeLists.txt:2", "engine/")),
    ("base/ takes widgets/ as an include directory",
     {"base/CMakeLists.txt": "target_include_directories(cw_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/../widgets)\n"},
     ("base/CMakeLists.txt:1", "widgets/")),
    ("engine/ links Qt", {"engine/CMakeLists.txt": "add_library(cw_engine STATIC A.cpp)\n"
                                                   "target_link_libraries(cw_engine PUBLIC Qt6::Core)\n"},
     ("engine/CMakeLists.txt:2", "Qt")),
]


def self_test():
    """Runs this script, as CTest does, on each case's tree."""
    failed = 0
    for title, files, fault in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            run = subprocess.run([sys.executable, os.path.abspath(__file__), root],
                                 capture_output=True, text=True, check=False)
        if fault is None:
            ok = run.returncode == 0
            expected = "a pass"
        else:
            where, reached = fault
            named = [line for line in run.stdout.splitlines() if line.startswith(where + ":") and reached in line]
            ok = run.returncode == 1 and bool(named)
            expected = f"a fault at {where} naming {reached}"
        if not ok:
            failed += 1
            print(f"self-test failed: {title}: expected {expected}, got exit {run.returncode}:\n"
                  f"{run.stdout}{run.stderr}")
    print(f"{len(SELF_TEST_CASES) - failed} of {len(SELF_TEST_CASES)} self-test cases passed")
    return 1 if failed else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    if not os.path.isdir(root):
        print(f"{root}: no such folder")
        return 2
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
