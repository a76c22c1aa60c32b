#pragma once

#include "plugin/QoraPlugin.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qora::test
{
/** The processor's state document as the host would store it. */
inline std::string saveText (QoraPlugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block.toString().toStdString();
}

/** Hands `text` to the processor as the host would on reopening a project. */
inline void restoreText (QoraPlugin& p, const std::string& text)
{
    p.setStateInformation (text.data(), (int) text.size());
}

inline void restoreJson (QoraPlugin& p, const nlohmann::json& doc) { restoreText (p, doc.dump()); }
} // namespace qora::test
