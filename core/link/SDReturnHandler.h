#pragma once
// What a call whose result is an object gives its caller at once: the result
// arrives later, in the reply frame, and goes to the handler's block. A
// handler lives until its reply arrives or its connection is destroyed; one
// whose block was never set is dropped with its reply.

#include <QVariant>

#include <functional>

class SDReturnHandler
{
public:
    using Block = std::function<void(const QVariant &value)>;

    SDReturnHandler() = default;
    explicit SDReturnHandler(Block block) : m_block(std::move(block)) {}

    // Sets the block that receives the result.
    void returnedValue(Block block) { m_block = std::move(block); }
    const Block &returnHandlerBlock() const { return m_block; }
    void setReturnHandlerBlock(Block block) { m_block = std::move(block); }

private:
    Block m_block;
};
