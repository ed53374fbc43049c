/*
 * Stands in for real processes, so that a test can script which ones run, when they end and which
 * opens fail. Calls through the runtime interface consult that script and record what they were
 * asked. Time is counted in listings, not seconds: a quit request starts a countdown, and each
 * later call to processes() moves it on.
 */
#pragma once
#include "platform/Errors.h"
#include "lifecycle/CleanupAppRuntime.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A scripted set of running processes for the coordinator's tests. A process asked to quit stays
// listed for the number of listings its quit policy gives, then disappears; without a policy it
// never quits.
class FakeCleanupRuntime : public CleanupAppRuntime {
public:
    struct QuitRequest {
        std::int32_t pid;
        std::vector<std::int32_t> runningThen;
    };

    std::vector<CleanupProcess> running;
    std::map<std::int32_t, int> listingsUntilGone;
    std::set<std::string> failingOpens;
    std::function<void(FakeCleanupRuntime&)> onListing;

    int listings = 0;
    std::vector<QuitRequest> quitRequests;
    std::vector<std::pair<std::filesystem::path, bool>> opened;

    std::vector<CleanupProcess> processes() override
    {
        ++listings;
        for (auto it = countdown_.begin(); it != countdown_.end();) {
            // The count is compared before it is lowered: with a policy of 2, the next two
            // listings see 2 and 1 and keep the process, and the third sees 0 and drops it.
            if (it->second-- <= 0) {
                const std::int32_t pid = it->first;
                std::erase_if(running, [pid](const CleanupProcess& p) { return p.pid == pid; });
                it = countdown_.erase(it);
            } else {
                ++it;
            }
        }
        // Runs before the list is copied out, so a change the hook makes to running already shows
        // in this listing.
        if (onListing)
            onListing(*this);
        return running;
    }

    void requestQuit(const CleanupProcess& process) override
    {
        std::vector<std::int32_t> pids;
        for (const auto& p : running)
            pids.push_back(p.pid);
        quitRequests.push_back({process.pid, pids});
        // emplace leaves an existing countdown alone, so asking again does not grant more
        // listings.
        if (auto policy = listingsUntilGone.find(process.pid); policy != listingsUntilGone.end())
            countdown_.emplace(process.pid, policy->second);
    }

    QCoro::Task<> open(std::filesystem::path bundle, bool hidden) override
    {
        opened.emplace_back(bundle, hidden);
        if (failingOpens.contains(bundle.string()))
            throw osError(EACCES, bundle / "Contents/MacOS/App");
        co_return;
    }

    std::vector<std::int32_t> quitPids() const
    {
        std::vector<std::int32_t> pids;
        for (const auto& request : quitRequests)
            pids.push_back(request.pid);
        return pids;
    }

private:
    std::map<std::int32_t, int> countdown_;
};
