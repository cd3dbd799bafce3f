#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A growable array of plain numbers, as CByteArray is for bytes: growing zero-fills the new
// elements, copying copies them.
template <class T>
class CValueArray {
public:
    CValueArray() = default;
    explicit CValueArray(std::size_t n) : m_values(n, T{}) {}
    virtual ~CValueArray() = default;
    CValueArray(const CValueArray&) = default;
    CValueArray& operator=(const CValueArray&) = default;
    CValueArray(CValueArray&&) noexcept = default;
    CValueArray& operator=(CValueArray&&) noexcept = default;

    std::size_t GetSize() const { return m_values.size(); }
    bool IsEmpty() const { return m_values.empty(); }
    void SetSize(std::size_t n) { m_values.resize(n, T{}); }
    void RemoveAll() { m_values.clear(); }
    void Add(T value) { m_values.push_back(value); }

    T* GetData() { return m_values.data(); }
    const T* GetData() const { return m_values.data(); }
    T& operator[](std::size_t i) { return m_values[i]; }
    T operator[](std::size_t i) const { return m_values[i]; }

    std::vector<T>& Values() { return m_values; }
    const std::vector<T>& Values() const { return m_values; }

private:
    std::vector<T> m_values;
};

// One value per pixel (sums and averages of lines).
using CUIntArray = CValueArray<std::uint32_t>;
// 16-bit samples.
using CWordArray = CValueArray<std::uint16_t>;
