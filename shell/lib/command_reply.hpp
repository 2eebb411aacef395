#pragma once

#include <string>
#include <utility>

namespace vantlock {

// What a command gives back to the page: a JSON value, or the failure text its Promise rejects with.
struct CommandReply {
    bool ok = false;
    std::string text; // JSON text when ok; otherwise the exact failure text

    static CommandReply value(std::string json) { return {true, std::move(json)}; }
    static CommandReply failure(std::string message) { return {false, std::move(message)}; }
};

} // namespace vantlock
