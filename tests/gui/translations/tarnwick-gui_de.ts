<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A small German catalogue: enough for a test to see a loaded translator
     change the captions of the first page. -->
<TS version="2.1" language="de_DE">
<context>
    <name>tarnwick::Physical_DriveDialog</name>
    <message>
        <source>Currently system contains:</source>
        <translation>Dieses System enthält:</translation>
    </message>
    <message>
        <source>&amp;Next</source>
        <translation>&amp;Weiter</translation>
    </message>
</context>
<context>
    <name>tarnwick::WizardPage</name>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
</context>
</TS>
