#include "Waiting.h"

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own dispatch step (Linux): what the message loop does once per message.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qora::test
{
void pumpMessages (int rounds)
{
    for (int i = 0; i < rounds; ++i)
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
}
} // namespace qora::test
