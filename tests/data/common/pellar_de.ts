<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Built into a catalogue by the i18n test with: lrelease pellar_de.ts -qm <dir>/pellar_de.qm -->
<TS version="2.1" language="de">
<context>
    <name>zazorededa::simple_wallet</name>
    <message>
        <source>Confirm password: </source>
        <translation>Passwort bestätigen: </translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>not translated yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>smile</source>
        <translation>&#x1F600;</translation>
    </message>
</context>
<context>
    <name>command_line</name>
    <message>
        <source>yes</source>
        <translation>jawohl</translation>
    </message>
</context>
</TS>
