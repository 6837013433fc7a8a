// Tells Joy-Con 2 Mapper which window has the focus: GNOME 43 and 44 (the extension format before
// modules). The same reporter as the other extension's, in this format.
'use strict';

const {Gio, GLib} = imports.gi;

const INTERFACE = `<node>
  <interface name="io.github.joycon2_mapper.ShellFocus">
    <method name="Current">
      <arg type="s" direction="out" name="windowClass"/>
      <arg type="s" direction="out" name="instance"/>
      <arg type="s" direction="out" name="title"/>
      <arg type="u" direction="out" name="pid"/>
    </method>
    <signal name="FocusChanged">
      <arg type="s" name="windowClass"/>
      <arg type="s" name="instance"/>
      <arg type="s" name="title"/>
      <arg type="u" name="pid"/>
    </signal>
  </interface>
</node>`;
const PATH = '/io/github/joycon2_mapper/ShellFocus';

class FocusReporter {
    enable() {
        this._window = null;
        this._titleId = 0;
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, PATH);
        this._focusId = global.display.connect('notify::focus-window', () => this._follow());
        this._follow();
    }

    disable() {
        global.display.disconnect(this._focusId);
        this._unwatch();
        this._object.unexport();
        this._object = null;
    }

    Current() {
        return this._describe(this._window);
    }

    _describe(window) {
        if (!window)
            return ['', '', '', 0];
        const pid = window.get_pid();
        return [window.get_wm_class() || '', window.get_wm_class_instance() || '', window.get_title() || '',
            pid > 0 ? pid : 0];
    }

    // A moment without a focused window (the overview, a switch) keeps the last one.
    _follow() {
        const window = global.display.focus_window;
        if (!window || window === this._window)
            return;
        this._unwatch();
        this._window = window;
        this._titleId = window.connect('notify::title', () => this._emit());
        this._unmanagedId = window.connect('unmanaged', () => this._unwatch());
        this._emit();
    }

    _emit() {
        if (this._window)
            this._object.emit_signal('FocusChanged', new GLib.Variant('(sssu)', this._describe(this._window)));
    }

    _unwatch() {
        if (this._window) {
            this._window.disconnect(this._titleId);
            this._window.disconnect(this._unmanagedId);
        }
        this._window = null;
    }
}

// eslint-disable-next-line no-unused-vars
function init() {
    return new FocusReporter();
}
