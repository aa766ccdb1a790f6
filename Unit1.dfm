object Form1: TForm1
  Left = 192
  Top = 107
  Width = 631
  Height = 490
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  OnDestroy = FormDestroy
  PixelsPerInch = 96
  TextHeight = 13
  object Image1: TImage
    Left = 0
    Top = 0
    Width = 625
    Height = 417
    Picture.Resource = 'classroom.jpg'
    Proportional = True
    Stretch = True
    Transparent = True
    ShowHint = True
    ParentShowHint = False
    Visible = False
    OnMouseDown = Image1MouseDown
    OnMouseMove = Image1MouseMove
    OnMouseUp = Image1MouseUp
  end
  object Button1: TButton
    Left = 32
    Top = 432
    Width = 75
    Height = 25
    Caption = 'Add'
    TabOrder = 0
    OnClick = Button1Click
  end
  object Button2: TButton
    Left = 128
    Top = 432
    Width = 75
    Height = 25
    Caption = 'Delete'
    TabOrder = 1
    OnClick = Button2Click
  end
  object Button3: TButton
    Left = 224
    Top = 432
    Width = 75
    Height = 25
    Caption = 'Reset'
    TabOrder = 2
  end
  object Button4: TButton
    Left = 320
    Top = 432
    Width = 75
    Height = 25
    Caption = 'Save'
    TabOrder = 3
    OnClick = Button4Click
  end
  object Button5: TButton
    Left = 416
    Top = 432
    Width = 75
    Height = 25
    Caption = 'Load'
    TabOrder = 4
    OnClick = Button5Click
  end
  object Button6: TButton
    Left = 512
    Top = 432
    Width = 75
    Height = 25
    Caption = 'Close'
    TabOrder = 5
    OnClick = Button6Click
  end
end
