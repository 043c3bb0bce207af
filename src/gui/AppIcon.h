// The application's own icon, in the sizes it was drawn for (resources/vardel.svg).
#pragma once

#include <QIcon>

namespace vardel {

QIcon AppIcon();

}  // namespace vardel
