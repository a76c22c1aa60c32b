#include "InfoOverlay.h"

namespace qora
{
InfoOverlay::InfoOverlay()
{
    setInterceptsMouseClicks (true, true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

void InfoOverlay::show()
{
    setVisible (true);
    toFront (true);
}

void InfoOverlay::hide()
{
    setVisible (false);
    if (onClose)
        onClose();
}
} // namespace qora
