// Growable array of pointer-sized values.
#include <cstdlib>
#include <cstring>

#include "skinui/xmlparser.h"

// Keeps an array of pointers whose buffer starts out missing and doubles as values are added at
// either end. Append and prepend both make room first and write afterwards, so a failed allocation
// leaves the contents as they were. Removal closes the gap but keeps the capacity. The array owns
// its buffer and not what the pointers lead to, so callers free the elements themselves.
sc_result sc_stack_create(SC_STACK** out) {
    if (!out) return SC_ERR_INVALID_ARG;
    *out = static_cast<SC_STACK*>(calloc(1, sizeof(SC_STACK)));
    return *out ? SC_OK : SC_ERR_NO_MEMORY;
}

sc_result sc_stack_destroy(SC_STACK** stack) {
    if (!stack || !*stack) return SC_ERR_INVALID_ARG;
    free((*stack)->items);
    free(*stack);
    *stack = nullptr;
    return SC_OK;
}

sc_result sc_stack_empty(SC_STACK* stack) {
    if (!stack) return SC_ERR_INVALID_ARG;
    free(stack->items);
    stack->items = nullptr;
    stack->count = 0;
    // Capacity must drop to 0 together with the buffer, or the next append would see room and
    // write through null.
    stack->capacity = 0;
    return SC_OK;
}

sc_result sc_stack_grow(SC_STACK* stack, uint32_t capacity) {
    if (!stack) return SC_ERR_INVALID_ARG;
    if (capacity <= stack->capacity) return SC_OK;
    // The old buffer and its capacity stay in the struct until realloc has succeeded, so nothing
    // is lost on failure.
    void** items = static_cast<void**>(realloc(stack->items, static_cast<size_t>(capacity) * sizeof(void*)));
    if (!items) return SC_ERR_NO_MEMORY;
    memset(items + stack->capacity, 0, (capacity - stack->capacity) * sizeof(void*));
    stack->items = items;
    stack->capacity = capacity;
    return SC_OK;
}

static sc_result make_room(SC_STACK* stack) {
    if (stack->count < stack->capacity) return SC_OK;
    // Doubling 0 would stay at 0, so the first slot is asked for separately; capacities then run
    // 1, 2, 4, 8.
    if (stack->capacity == 0) return sc_stack_grow(stack, 1);
    if (stack->capacity > UINT32_MAX / 2) return SC_ERR_NO_MEMORY;
    return sc_stack_grow(stack, stack->capacity * 2);
}

sc_result sc_stack_append(SC_STACK* stack, void* value) {
    if (!stack) return SC_ERR_INVALID_ARG;
    sc_result r = make_room(stack);
    if (r != SC_OK) return r;
    stack->items[stack->count++] = value;
    return SC_OK;
}

sc_result sc_stack_prepend(SC_STACK* stack, void* value) {
    if (!stack) return SC_ERR_INVALID_ARG;
    sc_result r = make_room(stack);
    if (r != SC_OK) return r;
    memmove(stack->items + 1, stack->items, stack->count * sizeof(void*));
    stack->items[0] = value;
    ++stack->count;
    return SC_OK;
}

sc_result sc_stack_get_at(const SC_STACK* stack, uint32_t index, void** out) {
    if (!stack || !stack->items || !out) return SC_ERR_INVALID_ARG;
    *out = nullptr;
    // The output is already null here, so a caller may ignore the result and test the pointer.
    if (index >= stack->count) return SC_ERR_NOT_FOUND;
    *out = stack->items[index];
    return SC_OK;
}

sc_result sc_stack_set_at(SC_STACK* stack, uint32_t index, void* value) {
    if (!stack || !value) return SC_ERR_INVALID_ARG;
    if (index >= stack->count) return SC_ERR_NOT_FOUND;
    stack->items[index] = value;
    return SC_OK;
}

sc_result sc_stack_remove(SC_STACK* stack, uint32_t index) {
    if (!stack) return SC_ERR_INVALID_ARG;
    if (index >= stack->count) return SC_ERR_NOT_FOUND;
    // With 5 items and index 1, the 3 pointers behind it move down one place and slot 4 is
    // cleared.
    memmove(stack->items + index, stack->items + index + 1, (stack->count - index - 1) * sizeof(void*));
    stack->items[--stack->count] = nullptr;
    return SC_OK;
}

sc_result sc_stack_remove_last(SC_STACK* stack) {
    if (!stack) return SC_ERR_INVALID_ARG;
    // Without this test, count - 1 would wrap around to the largest uint32_t.
    if (stack->count == 0) return SC_ERR_NOT_FOUND;
    return sc_stack_remove(stack, stack->count - 1);
}

sc_result sc_stack_remove_element(SC_STACK* stack, void* value) {
    int32_t index = sc_stack_pointer_to_index(stack, value);
    if (!stack) return SC_ERR_INVALID_ARG;
    if (index < 0) return SC_ERR_NOT_FOUND;
    return sc_stack_remove(stack, static_cast<uint32_t>(index));
}

uint32_t sc_stack_count(const SC_STACK* stack) { return stack ? stack->count : 0; }

uint32_t sc_stack_size(const SC_STACK* stack) { return stack ? stack->capacity : 0; }

int32_t sc_stack_pointer_to_index(const SC_STACK* stack, const void* value) {
    if (!stack) return -1;
    // Stopping below INT32_MAX keeps the index representable in the signed result, where -1 means
    // not found.
    for (uint32_t i = 0; i < stack->count && i < static_cast<uint32_t>(INT32_MAX); ++i)
        if (stack->items[i] == value) return static_cast<int32_t>(i);
    return -1;
}
