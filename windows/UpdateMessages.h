// The online update's texts, shown to the user word for word.
#pragma once

#include <QString>

namespace UpdateMessages {
// Texts for the update's message boxes; inline gives the program one copy of each, however many
// sources include them. The update check shows NoConnection and NoUpdates only when the user
// started it, ServerUnavailable on scheduled runs too.
inline const QString NoConnection = QStringLiteral("Can not updating, please check your network connection!");
inline const QString NoUpdates = QStringLiteral("No updates available now!");
inline const QString ServerUnavailable = QStringLiteral("Server is unavailable, please try again later!");
inline const QString DownloadError = QStringLiteral("Downloading error! Please try again later.");
inline const QString Finished =
    QStringLiteral("Downloading finished, the software will restart to complete update.");
inline const QString ConfirmCancel = QStringLiteral("In updating process, are you sure to exit?");
}  // namespace UpdateMessages
