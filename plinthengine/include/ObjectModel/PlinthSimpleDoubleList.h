// Intrusive circular doubly linked lists. An element embeds its two links; an
// element that belongs to no list points to itself both ways, so unlinking is
// always safe and unlinking twice does nothing.
#pragma once

namespace Plinth
{

template <class T>
class PSimpleDoubleList;

template <class T>
class PSimpleDoubleListElement
{
public:
    PSimpleDoubleListElement() : m_next(this), m_previous(this) {}
    // Links are identities: a copy starts unlinked.
    PSimpleDoubleListElement(const PSimpleDoubleListElement&) : m_next(this), m_previous(this) {}
    PSimpleDoubleListElement& operator=(const PSimpleDoubleListElement&) { return *this; }
    ~PSimpleDoubleListElement() { unlink(); }

    bool isLinked() const { return m_next != this; }

    void unlink()
    {
        m_previous->m_next = m_next;
        m_next->m_previous = m_previous;
        m_next = this;
        m_previous = this;
    }

    // Links this unlinked element directly after position.
    void insertAfter(PSimpleDoubleListElement* position)
    {
        m_previous = position;
        m_next = position->m_next;
        position->m_next->m_previous = this;
        position->m_next = this;
    }

    // Links this unlinked element directly before position.
    void insertBefore(PSimpleDoubleListElement* position) { insertAfter(position->m_previous); }

    PSimpleDoubleListElement* next() const { return m_next; }
    PSimpleDoubleListElement* previous() const { return m_previous; }

    // The element as its owner; never called on a list's own head.
    T* get() { return static_cast<T*>(this); }
    const T* get() const { return static_cast<const T*>(this); }

private:
    PSimpleDoubleListElement* m_next;
    PSimpleDoubleListElement* m_previous;
};

// The list is its own head element: empty when the head points to itself.
template <class T>
class PSimpleDoubleList
{
public:
    using Element = PSimpleDoubleListElement<T>;

    PSimpleDoubleList() = default;
    PSimpleDoubleList(const PSimpleDoubleList&) = delete;
    PSimpleDoubleList& operator=(const PSimpleDoubleList&) = delete;
    ~PSimpleDoubleList() { unlinkAll(); }

    bool isEmpty() const { return !m_head.isLinked(); }

    void pushFront(T* element) { static_cast<Element*>(element)->insertAfter(&m_head); }
    void pushBack(T* element) { static_cast<Element*>(element)->insertBefore(&m_head); }

    // Iteration: for (Element* e = list.first(); e != list.end(); e = e->next()).
    Element* first() const { return m_head.next(); }
    Element* last() const { return m_head.previous(); }
    const Element* end() const { return &m_head; }

    bool contains(const T* element) const
    {
        for (const Element* e = first(); e != end(); e = e->next())
        {
            if (e == static_cast<const Element*>(element))
            {
                return true;
            }
        }
        return false;
    }

    // Leaves every element self-linked; the elements themselves stay alive.
    void unlinkAll()
    {
        while (!isEmpty())
        {
            m_head.next()->unlink();
        }
    }

private:
    Element m_head;
};

}  // namespace Plinth
