#include "TourOverlay.h"

namespace qora
{
TourOverlay::TourOverlay()
{
    setInterceptsMouseClicks (true, true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setVisible (false);
}
} // namespace qora
