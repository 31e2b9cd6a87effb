// A map under its own mutex, with an optional journal of its changes for tests.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace android {
namespace hardware {

template <typename K, typename V>
class ConcurrentMap {
public:
    using size_type = typename std::map<K, V>::size_type;

    // One change of the map: 's' set, 'e' erase.
    struct JournalEntry {
        char op;
        K key;
    };

    void set(K&& k, V&& v) {
        std::unique_lock<std::mutex> guard(mMutex);
        setLocked(std::move(k), std::move(v));
    }
    void set(const K& k, const V& v) {
        std::unique_lock<std::mutex> guard(mMutex);
        setLocked(K(k), V(v));
    }
    // The value under k, or `def` when there is none.
    V get(const K& k, const V& def) const {
        std::unique_lock<std::mutex> guard(mMutex);
        return getLocked(k, def);
    }
    // Erases k only while it still maps to v.
    size_type eraseIfEqual(const K& k, const V& v) {
        std::unique_lock<std::mutex> guard(mMutex);
        auto it = mMap.find(k);
        if (it == mMap.end() || !(it->second == v)) return 0;
        journalLocked('e', k);
        mMap.erase(it);
        return 1;
    }
    size_type erase(const K& k) {
        std::unique_lock<std::mutex> guard(mMutex);
        return eraseLocked(k);
    }

    // For several steps under one lock.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mMutex); }
    void setLocked(K&& k, V&& v) {
        journalLocked('s', k);
        mMap[std::move(k)] = std::move(v);
    }
    void setLocked(const K& k, const V& v) { setLocked(K(k), V(v)); }
    V getLocked(const K& k, const V& def) const {
        auto it = mMap.find(k);
        return it == mMap.end() ? def : it->second;
    }
    size_type eraseLocked(const K& k) {
        size_type n = mMap.erase(k);
        if (n) journalLocked('e', k);
        return n;
    }

    bool contains(const K& k) const {
        std::unique_lock<std::mutex> guard(mMutex);
        return mMap.count(k) != 0;
    }
    size_type size() const {
        std::unique_lock<std::mutex> guard(mMutex);
        return mMap.size();
    }

    // Test hooks: record every change from now on; take what was recorded.
    void setJournaling(bool on) {
        std::unique_lock<std::mutex> guard(mMutex);
        mJournaling = on;
        mJournal.clear();
    }
    std::vector<JournalEntry> takeJournal() {
        std::unique_lock<std::mutex> guard(mMutex);
        std::vector<JournalEntry> out;
        out.swap(mJournal);
        return out;
    }

private:
    void journalLocked(char op, const K& k) {
        if (mJournaling) mJournal.push_back(JournalEntry{op, k});
    }

    mutable std::mutex mMutex;
    std::map<K, V> mMap;
    bool mJournaling = false;
    std::vector<JournalEntry> mJournal;
};

}  // namespace hardware
}  // namespace android
