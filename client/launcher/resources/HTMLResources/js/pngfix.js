// The engine draws PNG transparency itself; the old per-element fix is kept as a no-op so that
// pages calling it keep working.
var DD_belatedPNG = {
    fix: function () {}
};
