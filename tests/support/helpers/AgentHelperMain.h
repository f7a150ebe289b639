// The common body of the agent-side helper programs of the two-process
// tests: each helper only builds the model it serves.
#pragma once

#include <functional>
#include <memory>

class ZVLinkDispatcher;

// What a helper serves: it owns the test model and the link object the front
// end talks to. It is destroyed after the event loop ends.
struct AgentHelperModel
{
    virtual ~AgentHelperModel() = default;
    virtual ZVLinkDispatcher *linkObject() = 0;
};

// Runs in the agent role over ZerovanCoreAgent: builds the model (after the
// application exists), listens on an ephemeral 127.0.0.1 port (printed as
// "PORT <n>" on stdout) and serves one front end, whose link object speaks
// `clientProtocol`. Ends when that link closes or when the process that
// started it goes away; gives the exit status.
int runAgentHelper(int argc, char **argv, const char *clientProtocol,
                   const std::function<std::unique_ptr<AgentHelperModel>()> &makeModel);
