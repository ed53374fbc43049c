/*
 * Counts the live holds and signals only when the count leaves or returns to zero; a Hold adds one
 * when built and gives it back once, on the flag's own thread.
 */
#include "lifecycle/OperationFlag.h"

#include <QMetaObject>
#include <QThread>

#include <utility>

OperationFlag& OperationFlag::shared()
{
    // Never deleted, so a Hold released during program exit still finds its flag.
    static OperationFlag* const flag = new OperationFlag;
    return *flag;
}

void OperationFlag::acquire()
{
    // willChange() is emitted while running() still gives the old value: 0 to 1 emits both
    // signals, 1 to 2 neither.
    if (holders_ == 0)
        emit willChange();
    if (++holders_ == 1)
        emit changed();
}

void OperationFlag::releaseOne()
{
    if (holders_ == 1)
        emit willChange();
    if (--holders_ == 0)
        emit changed();
}

OperationFlag::Hold::Hold(OperationFlag& flag) : flag_(&flag)
{
    flag_->acquire();
}

OperationFlag::Hold::Hold(Hold&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}

OperationFlag::Hold& OperationFlag::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
}

OperationFlag::Hold::~Hold()
{
    release();
}

void OperationFlag::Hold::release()
{
    // Emptying flag_ first makes a repeated release, or the destruction of a moved-from Hold, do
    // nothing.
    OperationFlag* const flag = std::exchange(flag_, nullptr);
    if (!flag)
        return;
    // A worker may hold the last reference to an operation; the readers live on the GUI thread.
    if (QThread::currentThread() == flag->thread())
        flag->releaseOne();
    else
        QMetaObject::invokeMethod(flag, [flag] { flag->releaseOne(); }, Qt::QueuedConnection);
}
