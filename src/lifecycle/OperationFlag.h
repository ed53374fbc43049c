#pragma once
#include <QObject>

// Whether a scan or cleanup is running. The actions raise it by holding a `Hold` for the whole
// operation; the update controller, its card and menu command and the window's quit rules read it.
// Lives on the GUI thread.
class OperationFlag : public QObject {
    Q_OBJECT
public:
    // Raises the flag while it lives. Moving hands the operation on; destruction (on any thread)
    // lowers it exactly once, so an operation cannot end without lowering it.
    class Hold {
    public:
        explicit Hold(OperationFlag& flag = OperationFlag::shared());
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

        // Lowers the flag now instead of at destruction; later calls do nothing.
        void release();

    private:
        OperationFlag* flag_;
    };

    // The program's one flag.
    static OperationFlag& shared();

    explicit OperationFlag(QObject* parent = nullptr) : QObject(parent) {}

    // True while at least one Hold lives.
    bool running() const { return holders_ > 0; }

signals:
    // Around every change of running(), never when a second Hold joins or one of two leaves.
    void willChange();
    void changed();

private:
    void acquire();
    void releaseOne();

    int holders_ = 0;
};
