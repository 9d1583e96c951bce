// A printer on the far side of two socket pairs: it reads the command
// stream the filter writes and answers each complete base or Heron frame
// with the next scripted reply on the back channel.
//
//     fixtures::FakePrinter printer;
//     printer.Reply(StatusBytes(...));     // answer to the 1st command
//     printer.Silent();                    // no answer to the 2nd
//     handler.SetOutput(printer.Output());
//     handler.SetBackChannel(printer.BackChannel());
//     printer.Start();
#ifndef VORTAN_TESTS_FAKEPRINTER_H
#define VORTAN_TESTS_FAKEPRINTER_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace fixtures {

class FakePrinter {
public:
    FakePrinter();
    ~FakePrinter();
    FakePrinter(const FakePrinter&) = delete;
    FakePrinter& operator=(const FakePrinter&) = delete;

    // The filter's side: a buffered command stream and the back-channel descriptor.
    FILE* Output() const { return m_out; }
    int BackChannel() const { return m_back[0]; }

    // Script, one entry per command received, in order; commands past the
    // script get no answer.
    void Reply(const std::vector<uint8_t>& bytes);
    void Silent();
    void CloseBackChannel();  // the printer's end closes: the filter reads end-of-file

    void Start();
    void Stop();

    // Commands received so far, each as one frame (base frame with its
    // panel data, or Heron frame with its data).
    std::vector<std::vector<uint8_t>> Commands() const;
    size_t CommandCount() const;
    // Bytes of the back channel the filter has not read.
    size_t UnreadReplyBytes() const;

private:
    enum class Action { Reply, Silent, Close };
    struct Step {
        Action action;
        std::vector<uint8_t> bytes;
    };
    void Run();
    void Answer();

    int m_cmd[2] = {-1, -1};   // [0] filter writes, [1] printer reads
    int m_back[2] = {-1, -1};  // [0] filter reads, [1] printer writes
    FILE* m_out = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::deque<Step> m_script;
    std::vector<std::vector<uint8_t>> m_commands;
    std::vector<uint8_t> m_pending;
};

// A 40-byte status reply (or its first `length` bytes).
std::vector<uint8_t> StatusReply(uint32_t main, uint32_t error, uint32_t warning, uint8_t remain,
                                 size_t length = 40);

}  // namespace fixtures

#endif
