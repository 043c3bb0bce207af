/*
 * Builds one icon from six PNG resources, each registered with its pixel size.
 */
#include "gui/AppIcon.h"

#include <QString>

namespace vardel {

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/vardel/vardel-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace vardel
