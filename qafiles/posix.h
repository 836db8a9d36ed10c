#pragma once

#include <QByteArray>

#include <cerrno>
#include <type_traits>
#include <unistd.h>

namespace qafiles {

// A system call interrupted by a signal has not failed: it is made again. Calls that return -1
// or a null pointer with errno set all go through here.
template <class Call> auto retryEintr(Call call)
{
    for (;;) {
        const auto result = call();
        bool failed;
        if constexpr (std::is_pointer_v<decltype(result)>)
            failed = result == nullptr;
        else
            failed = result == -1;
        if (!failed || errno != EINTR)
            return result;
    }
}

// An open descriptor, closed when its owner goes, a throwing constructor included.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        // Linux frees the descriptor even when close() reports EINTR: never closed twice.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and says whether the kernel reported a failure (errno set).
    bool close()
    {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0 || errno == EINTR;
    }

private:
    int m_fd = -1;
};

// A file that is removed when its owner goes, unless release() hands its name on first.
class RemovedFile
{
public:
    RemovedFile() = default;
    ~RemovedFile() { reset(); }
    RemovedFile(const RemovedFile &) = delete;
    RemovedFile &operator=(const RemovedFile &) = delete;

    const QByteArray &name() const { return m_name; }
    bool has() const { return !m_name.isEmpty(); }
    void reset(const QByteArray &name = {})
    {
        // A name that cannot be removed stays behind; the failure that led here is what the
        // user is told.
        if (has())
            retryEintr([&] { return ::unlink(m_name.constData()); });
        m_name = name;
    }
    void release() { m_name.clear(); }

private:
    QByteArray m_name;
};

} // namespace qafiles
