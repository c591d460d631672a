#include "host/session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kav::host {

namespace {

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

class InProcessSession : public ModuleSession {
public:
    InProcessSession(const LoadedModule& module) : module_(module), host_(module_) {}
    ~InProcessSession() override { close_module(module_); }
    bool start(std::string& error) { return host_.start(error); }
    WireIdentity identity() override { return identity_of(*host_.image_info()); }
    WireResult call(const WireCall& call) override { return run_call(host_, call); }
    bool set_full_memory_check(bool full) override {
        host_.set_full_memory_check(full);
        return true;
    }

private:
    LoadedModule module_;
    TestHost host_;
};

class DriverSession : public ModuleSession {
public:
    DriverSession(pid_t child, FILE* to, FILE* from) : child_(child), to_(to), from_(from) {}
    ~DriverSession() override {
        std::fclose(to_);
        std::fclose(from_);
        int status = 0;
        waitpid(child_, &status, 0);
    }
    WireIdentity identity() override {
        WireIdentity identity;
        std::string reply = exchange("identity");
        if (!parse_identity(reply, identity)) identity.tag = "(no identity: " + reply + ")";
        return identity;
    }
    WireResult call(const WireCall& call) override {
        WireResult result;
        std::string reply = exchange(format_call(call));
        if (!parse_result(reply, result)) {
            result.status = -1;
            result.fault = "driver: " + (reply.empty() ? std::string("no reply") : reply);
        }
        return result;
    }
    std::vector<WireResult> call_batch(const std::vector<WireCall>& calls) override {
        std::string requests = "batch " + std::to_string(calls.size()) + "\n";
        for (const WireCall& call : calls) requests += format_call(call) + "\n";
        std::fwrite(requests.data(), 1, requests.size(), to_);
        std::fflush(to_);
        std::vector<WireResult> results(calls.size());
        for (WireResult& result : results) {
            std::string reply = read_line();
            if (!parse_result(reply, result)) {
                result.status = -1;
                result.fault = "driver: " + (reply.empty() ? std::string("no reply") : reply);
            }
        }
        return results;
    }
    bool set_full_memory_check(bool full) override {
        std::string request = full ? "memcheck full" : "memcheck quick";
        return exchange(request) == request;
    }

private:
    std::string exchange(const std::string& request) {
        std::fprintf(to_, "%s\n", request.c_str());
        std::fflush(to_);
        return read_line();
    }
    std::string read_line() {
        std::string reply;
        for (int ch; (ch = std::fgetc(from_)) != EOF && ch != '\n';) reply += static_cast<char>(ch);
        return reply;
    }
    pid_t child_;
    FILE* to_;
    FILE* from_;
};

}  // namespace

std::vector<WireResult> ModuleSession::call_batch(const std::vector<WireCall>& calls) {
    std::vector<WireResult> results;
    results.reserve(calls.size());
    for (const WireCall& call : calls) results.push_back(this->call(call));
    return results;
}

WireIdentity identity_of(const ImageInfo& info) {
    WireIdentity id;
    id.tag = field_text(info.tag);
    id.version = field_text(info.version);
    id.release = field_text(info.release);
    id.revision = field_text(info.revision);
    id.build_date = field_text(info.build_date);
    id.name = info.descriptors && info.descriptors->entries[0] ? field_text(info.descriptors->entries[0]->name) : "";
    return id;
}

WireResult run_call(TestHost& host, const WireCall& call) {
    Outcome out = host.call({call.slot, call.x, call.y, call.arg_count, call.flags, call.cw, call.y_unreadable});
    WireResult r;
    r.status = out.status;
    r.result = out.result;
    r.flags = out.flags;
    r.status_word = out.status_word;
    r.control_word = out.control_word;
    r.services = static_cast<unsigned>(out.services.size());
    r.fault = out.fault();
    return r;
}

std::unique_ptr<ModuleSession> open_in_process(const std::string& path, std::string& error) {
    LoadedModule module;
    if (!open_module(path, module, error)) return nullptr;
    auto session = std::make_unique<InProcessSession>(module);
    if (!session->start(error)) return nullptr;
    return session;
}

std::unique_ptr<ModuleSession> open_driver(const std::string& driver, const std::string& dll,
                                           const std::string& emulator, std::string& error) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    pid_t child = fork();
    if (child < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (child == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[0]);
        close(to_child[1]);
        close(from_child[0]);
        close(from_child[1]);
        std::string module_arg = "--module=" + dll;
        execl(driver.c_str(), driver.c_str(), module_arg.c_str(), static_cast<char*>(nullptr));
        // This machine cannot run the 32-bit driver itself.
        execlp(emulator.c_str(), emulator.c_str(), driver.c_str(), module_arg.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "cannot run %s, directly or under %s: %s\n", driver.c_str(), emulator.c_str(),
                     std::strerror(errno));
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    auto session = std::make_unique<DriverSession>(child, fdopen(to_child[1], "w"), fdopen(from_child[0], "r"));
    WireIdentity identity = session->identity();
    if (identity.tag.rfind("(no identity", 0) == 0) {
        error = "the 32-bit driver did not start: " + identity.tag;
        return nullptr;
    }
    return session;
}

}  // namespace kav::host
